export function HistoryScreen() {
  return <p className="screen-placeholder">The History screen is not part of this build yet.</p>;
}
