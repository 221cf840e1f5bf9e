// A promise whose settling the test decides.
export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// Records how a promise settled, at most once, so a test can see that it
// neither settles twice nor stays pending.
export function track<T>(promise: Promise<T>) {
  const record: { settled: number; value?: T; reason?: unknown } = { settled: 0 };
  promise.then(
    (value) => {
      record.settled += 1;
      record.value = value;
    },
    (reason: unknown) => {
      record.settled += 1;
      record.reason = reason;
    },
  );
  return record;
}

// Texts that must cross every transport byte for byte.
export const awkwardErrorTexts = [
  'Credential not found: ABC123',
  'Keyring error: Отказано в доступе — ключ «ключ-1»',
  'Failed to run codesign: 名前 ✓ 🔑 e\u0301 "quoted" \\ back\\slash\nsecond line\ttab',
  '',
];
