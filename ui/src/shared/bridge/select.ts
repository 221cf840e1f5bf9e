import { browserEnvironment, createHttpBridge } from './http';
import { createNativeBridge, findNativeHandler } from './native';
import type { Bridge } from './types';

// Inside the application window the shell has registered its message
// handler before the page loads; anywhere else the page was served by
// `tollimerra serve`.
export function selectBridge(scope: Window & typeof globalThis): Bridge {
  const handler = findNativeHandler(scope);
  if (handler) return createNativeBridge(handler, scope);
  return createHttpBridge(browserEnvironment(scope));
}
