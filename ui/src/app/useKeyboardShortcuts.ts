import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { usePlatform } from '../shared/platform';
import { refreshEventName } from './refreshEvent';

// Typing in a form is never taken as a shortcut.
function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLSelectElement) return true;
  // isContentEditable, spelled out for engines that lack it.
  return target.isContentEditable || target.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

// ⌘N, ⌘K, ⌘, and ⌘R on macOS (Ctrl with the same keys elsewhere), for as
// long as the frame is shown. The key is compared as produced, so with
// Shift held ("N") nothing fires.
export function useKeyboardShortcuts(): void {
  const navigate = useNavigate();
  const platform = usePlatform();
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!platform.hasShortcutModifier(event) || isEditable(event.target)) return;
      const destinations: Record<string, string> = { n: '/', k: '/credentials', ',': '/settings' };
      const destination = destinations[event.key];
      if (destination !== undefined) {
        event.preventDefault();
        void navigate(destination);
      } else if (event.key === 'r') {
        event.preventDefault();
        window.dispatchEvent(new CustomEvent(refreshEventName));
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [navigate, platform]);
}
