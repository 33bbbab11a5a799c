# Writes the GResource description of the built page plus the shell's bridge
# script. Run at build time, because the page's file names carry content
# hashes that are only known once the page has been built.
#   -DUI_DIR=<built page>  -DBRIDGE=<page_bridge.js>  -DOUTPUT=<xml>
file(GLOB_RECURSE files RELATIVE ${UI_DIR} ${UI_DIR}/*)
list(SORT files)
set(entries "")
foreach(file IN LISTS files)
  string(APPEND entries "    <file alias=\"ui/${file}\">${UI_DIR}/${file}</file>\n")
endforeach()
string(APPEND entries "    <file alias=\"shell/page_bridge.js\">${BRIDGE}</file>\n")
file(WRITE ${OUTPUT} "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"/app/corvane/desktop\">
${entries}  </gresource>
</gresources>
")
