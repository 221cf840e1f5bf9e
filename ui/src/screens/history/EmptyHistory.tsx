import './EmptyHistory.css';
import { useNavigate } from 'react-router';
import { Button } from '../../shared/ui';

// Shown while the list is empty, not loaded yet, or failed to load.
export function EmptyHistory() {
  const navigate = useNavigate();
  return (
    <div className="empty-history">
      <div className="empty-history__mark" aria-hidden="true">
        ☰
      </div>
      <p className="empty-history__title">No submissions yet</p>
      <p className="empty-history__text">Submit an app for notarization to see history here</p>
      <Button variant="primary" onClick={() => void navigate('/')}>
        Submit Now
      </Button>
    </div>
  );
}
