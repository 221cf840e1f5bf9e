export function NotarizeScreen() {
  return <p className="screen-placeholder">The Notarize screen is not part of this build yet.</p>;
}
