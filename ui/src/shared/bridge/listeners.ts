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

export class ProgressListeners extends Listeners<ProgressEvent> {
  constructor() {
    super('Progress');
  }
}
