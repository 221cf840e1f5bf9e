import './EmptyHistory.css';
import { useNavigate } from 'react-router';
import { Button, KeyNeededNotice } from '../../shared/ui';

// Shown while the list is empty, not loaded yet, or failed to load. When it
// failed for want of an active key, it says that instead.
export function EmptyHistory({ keyNeeded }: { keyNeeded: boolean }) {
  const navigate = useNavigate();
  if (keyNeeded) {
    return (
      <div className="empty-history">
        <div className="empty-history__mark" aria-hidden="true">
          ☰
        </div>
        <div className="empty-history__notice">
          <KeyNeededNotice />
        </div>
      </div>
    );
  }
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
