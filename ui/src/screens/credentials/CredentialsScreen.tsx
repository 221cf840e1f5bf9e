export function CredentialsScreen() {
  return <p className="screen-placeholder">The Credentials screen is not part of this build yet.</p>;
}
