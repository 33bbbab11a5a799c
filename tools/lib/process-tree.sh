# Shell functions for the measurement scripts: CPU and memory of a whole
# process tree read from /proc. Source it; needs awk.

# The pids of ROOT and every process below it, one per line.
# (cat, not awk, opens the files: processes end while the list is read.)
tree_pids() {
  cat /proc/[0-9]*/stat 2>/dev/null | awk -v root="$1" '
    {
      line = $0; sub(/^[0-9]+ \(.*\) /, "", line); split(line, f, " ")
      parent[$1] = f[2]
    }
    END {
      if (!(root in parent)) exit
      keep[root] = 1; grown = 1
      while (grown) { grown = 0
        for (p in parent) if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; grown = 1 } }
      for (p in keep) print p
    }'
}

# The sum of /proc/<pid>/stat fields FIRST..LAST (counted after the name)
# over every process in the trees under the ROOTs.
tree_stat_sum() {  # first last root...
  local first=$1 last=$2 total=0 root p
  shift 2
  for root in "$@"; do
    for p in $(tree_pids "$root"); do
      total=$((total + $(cat "/proc/$p/stat" 2>/dev/null | awk -v first="$first" -v last="$last" '
                             {line = $0; sub(/^[0-9]+ \(.*\) /, "", line); split(line, f, " ")
                              for (i = first; i <= last; i++) sum += f[i]; print sum}
                             END {if (NR == 0) print 0}')))
    done
  done
  echo "$total"
}

# CPU clock ticks used so far by the tree under each ROOT: user and system
# time of every live process plus what each has collected from children it
# waited for (so short-lived helpers count once they end).
tree_ticks() { tree_stat_sum 12 15 "$@"; }

# Resident and proportional memory of each process in the tree under ROOT,
# then the totals, in kB.
tree_memory() {
  local total_rss=0 total_pss=0 p rss pss
  for p in $(tree_pids "$1"); do
    rss=$(awk '/^Rss:/{print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    pss=$(awk '/^Pss:/{print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    printf "  %-18s RSS %7d kB  PSS %7d kB\n" "$(cat "/proc/$p/comm" 2>/dev/null)" "${rss:-0}" "${pss:-0}"
    total_rss=$((total_rss + ${rss:-0})); total_pss=$((total_pss + ${pss:-0}))
  done
  printf "  %-18s RSS %7d kB  PSS %7d kB\n" total "$total_rss" "$total_pss"
}

# "pid comm ticks" for each live process in the tree under ROOT.
tree_ticks_by_process() {
  local p
  for p in $(tree_pids "$1"); do
    cat "/proc/$p/stat" 2>/dev/null | awk '{comm = $0; sub(/^[0-9]+ \(/, "", comm); sub(/\) .*/, "", comm)
      line = $0; sub(/^[0-9]+ \(.*\) /, "", line); split(line, f, " ")
      print $1, comm, f[12] + f[13] + f[14] + f[15]}'
  done
}

# What each process of two tree_ticks_by_process snapshots used in between, in ms.
ticks_between() {  # before-file after-file
  awk -v hz="$(getconf CLK_TCK)" 'NR == FNR {before[$1] = $3; next}
    {printf "  %-7s %-18s %6d ms\n", $1, $2, ($3 - before[$1]) * 1000 / hz}' "$1" "$2"
}

# "pid/tid comm nanoseconds" for every thread of every process in the trees
# under the ROOTs: the time the scheduler ran it (schedstat), exact to the
# nanosecond. The clock-tick figures above are sampled at each timer tick,
# which charges a whole tick to whatever is running then and so overcounts
# threads that wake on timers; for an idle program's few milliseconds this
# is the figure to compare.
tree_run_ns_by_thread() {
  local root p t
  for root in "$@"; do
    for p in $(tree_pids "$root"); do
      for t in /proc/"$p"/task/*; do
        local comm
        comm=$(cat "$t/comm" 2>/dev/null) || continue
        ID="$p/${t##*/}" COMM="${comm// /_}" awk '{print ENVIRON["ID"], ENVIRON["COMM"], $1}' "$t/schedstat" 2>/dev/null
      done
    done
  done
}

# Clock ticks the processes in the trees under the ROOTs have collected from
# children they waited for: helper programs that ran and ended, which no
# thread listing can see any more.
tree_child_ticks() { tree_stat_sum 14 15 "$@"; }

# Nanoseconds each thread of two tree_run_ns_by_thread snapshots ran in
# between, summed: in total (ROOT omitted) or per process ("pid ms" lines,
# with BY_PROCESS=1). Threads that ended in between are not counted; helper
# processes that ended are, by adding tree_child_ticks' difference.
run_ns_between() {  # before-file after-file
  awk -v by_process="${BY_PROCESS:-0}" 'NR == FNR {before[$1] = $3; next}
    { used = $3 - ($1 in before ? before[$1] : 0); split($1, id, "/"); total += used; per[id[1]] += used }
    END {
      if (by_process) for (p in per) printf "%s %.1f\n", p, per[p] / 1e6
      else printf "%.0f\n", total
    }' "$1" "$2"
}
