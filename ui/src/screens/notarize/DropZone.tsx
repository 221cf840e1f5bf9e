import './DropZone.css';

export interface DropZoneProps {
  dragover: boolean;
  onBrowse(): void;
}

// The whole box is one button, so a click anywhere or Enter/Space browses.
export function DropZone({ dragover, onBrowse }: DropZoneProps) {
  return (
    <button type="button" className={dragover ? 'drop-zone drop-zone--dragover' : 'drop-zone'} onClick={onBrowse}>
      <span className="drop-zone__icon" aria-hidden="true">
        📦
      </span>
      <span className="drop-zone__line">Drop .app, .dmg, .zip, or .pkg to notarize</span>
      <span className="drop-zone__hint">or click to browse</span>
    </button>
  );
}
