import './EmptyCredentials.css';
import { usePlatform } from '../../shared/platform';
import { Button } from '../../shared/ui';

// What the screen shows until the first key is stored.
export function EmptyCredentials({ onAdd }: { onAdd(): void }) {
  const { keychainName } = usePlatform();
  return (
    <div className="empty-credentials">
      <div className="empty-credentials__mark" aria-hidden="true">
        🔑
      </div>
      <h2 className="empty-credentials__title">No API keys configured</h2>
      <p className="empty-credentials__text">
        Add your App Store Connect API key (.p8 file) to get started. Keys are stored securely in {keychainName}.
      </p>
      <Button variant="primary" onClick={onAdd}>
        Add API Key
      </Button>
    </div>
  );
}
