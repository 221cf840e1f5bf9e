import { BridgeError } from './errors';
import type { FileFilter } from './types';

// Requests the page sends to the native shell, one JSON text each. The shell
// answers every request with the JSON text of a `Reply`.
export type ShellRequest =
  | { kind: 'invoke'; command: string; args: unknown }
  | { kind: 'open_file'; filter: FileFilter }
  | { kind: 'notification_permission' }
  | { kind: 'notification_request' }
  | { kind: 'notification_show'; title: string; body: string }
  | { kind: 'reveal'; path: string }
  | { kind: 'clipboard_write'; text: string };

export type Reply = { ok: unknown } | { error: string };

// Turns a reply text into the call's value, or throws a BridgeError carrying
// the error text itself.
export function settleReply(text: unknown): unknown {
  if (typeof text !== 'string') {
    throw new BridgeError(`The window shell answered with a ${typeof text} instead of a reply`);
  }
  let reply: unknown;
  try {
    reply = JSON.parse(text);
  } catch {
    throw new BridgeError('The window shell answered with text that is not JSON');
  }
  if (reply !== null && typeof reply === 'object') {
    if ('error' in reply && typeof reply.error === 'string') throw new BridgeError(reply.error);
    if ('ok' in reply) return reply.ok;
  }
  throw new BridgeError('The window shell answered with a reply of unknown shape');
}
