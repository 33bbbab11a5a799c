// The page's only caller of the core's commands: the command's name picks
// the shape of its arguments and of its answer from the protocol, so a call
// with the wrong arguments does not compile.
import { invokeCommand } from "../bridge";
import type { CommandArgs, CommandName, CommandResults } from "./protocol";

// Optional arguments left out are not sent at all.
function present(args: object): Record<string, unknown> {
  return Object.fromEntries(Object.entries(args).filter(([, value]) => value !== undefined));
}

export function call<K extends CommandName>(command: K, args?: CommandArgs[K]): Promise<CommandResults[K]> {
  return invokeCommand<CommandResults[K]>(command, args === undefined ? undefined : present(args));
}
