import './KeyNeededNotice.css';
import { Link } from 'react-router';

// The first-run hint of the screens that need an active API key: what is
// missing and the way to the screen that fixes it.
export function KeyNeededNotice() {
  return (
    <p className="key-needed-notice" role="note">
      <span>An active API key is needed to talk to Apple’s notary service.</span>{' '}
      <Link to="/credentials" className="key-needed-notice__link">
        Set one up in Credentials
      </Link>
    </p>
  );
}
