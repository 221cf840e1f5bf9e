import type { FileDragEvent, ProgressEvent } from './types';

// The subscribers of one bridge to one kind of event.
export class Listeners<E> {
  private readonly listeners = new Set<(event: E) => void>();

  constructor(private readonly what: string) {}

  add(listener: (event: E) => void): () => void {
    // A wrapper per subscription, so subscribing the same function twice
    // yields two handles that end independently.
    const entry = (event: E) => listener(event);
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  }

  emit(event: E): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(event);
      } catch (error) {
        console.error(`${this.what} listener failed:`, error);
      }
    }
  }

  get size(): number {
    return this.listeners.size;
  }
}

export class FileDragListeners extends Listeners<FileDragEvent> {
  constructor() {
    super('File drag');
  }
}

// Opened files wait for a listener: the window hands over the files it was
// started with as soon as the page has loaded, which may be before the
// screens have subscribed.
export class OpenedFileListeners extends Listeners<string> {
  private waiting: string[] = [];

  constructor() {
    super('Opened file');
  }

  override add(listener: (path: string) => void): () => void {
    const unsubscribe = super.add(listener);
    const waiting = this.waiting;
    this.waiting = [];
    for (const path of waiting) this.emit(path);
    return unsubscribe;
  }

  override emit(path: string): void {
    if (this.size === 0) this.waiting.push(path);
    else super.emit(path);
  }
}

export class ProgressListeners extends Listeners<ProgressEvent> {
  constructor() {
    super('Progress');
  }
}
