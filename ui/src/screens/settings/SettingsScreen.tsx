export function SettingsScreen() {
  return <p className="screen-placeholder">The Settings screen is not part of this build yet.</p>;
}
