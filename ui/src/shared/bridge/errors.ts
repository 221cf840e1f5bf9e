// A failed call of the bridge: the message is the failure's text exactly as
// the core (or the transport) wrote it, so whatever shows it shows that text
// unchanged, and a stack comes along for the console.
export class BridgeError extends Error {
  override readonly name = 'BridgeError';

  constructor(text: string) {
    super(text);
  }
}

// The rejection value of a failed call, as text.
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// What a stand-in or a handler threw, as the BridgeError the page expects:
// a text becomes the message, an Error keeps its message.
export function asBridgeError(reason: unknown): BridgeError {
  return reason instanceof BridgeError ? reason : new BridgeError(errorText(reason));
}
