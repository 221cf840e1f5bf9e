import './FileCard.css';
import { Button } from '../../shared/ui';

export interface FileCardProps {
  name: string;
  onSubmit(): void;
  onClear(): void;
}

export function FileCard({ name, onSubmit, onClear }: FileCardProps) {
  return (
    <section className="notarize-card file-card" aria-label="Selected file">
      <span className="file-card__icon" aria-hidden="true">
        📁
      </span>
      <span className="file-card__name">{name}</span>
      <div className="file-card__actions">
        <Button variant="primary" onClick={onSubmit}>
          Submit for Notarization
        </Button>
        <Button onClick={onClear}>Clear</Button>
      </div>
    </section>
  );
}
