// The page's one way out: commands of the core and the window shell's
// services, over the native window's message handler, the loopback server
// of `tollimerra serve`, or a fake.
export type * from './commands';
export type * from './types';
export { BridgeError, errorText } from './errors';
export { progressEventName } from './types';
export { BridgeProvider, useBridge } from './context';
export { createNativeBridge, nativeHandlerName, type ReplyingMessageHandler } from './native';
export { createHttpBridge, browserEnvironment, droppedPaths, type HttpBridgeEnvironment } from './http';
export { createFakeBridge, type FakeBridge, type FakeHandlers } from './fake';
export { selectBridge } from './select';
