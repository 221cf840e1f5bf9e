import type { FileDragEvent, FileDragListener, Unsubscribe } from './types';

// The subscribers of one bridge to file-drag events.
export class FileDragListeners {
  private readonly listeners = new Set<FileDragListener>();

  add(listener: FileDragListener): Unsubscribe {
    // A wrapper per subscription, so subscribing the same function twice
    // yields two handles that end independently.
    const entry: FileDragListener = (event) => listener(event);
    this.listeners.add(entry);
    return () => {
      this.listeners.delete(entry);
    };
  }

  emit(event: FileDragEvent): void {
    for (const listener of [...this.listeners]) {
      try {
        listener(event);
      } catch (error) {
        console.error('File drag listener failed:', error);
      }
    }
  }

  get size(): number {
    return this.listeners.size;
  }
}
