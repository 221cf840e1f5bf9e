export function WorkflowsScreen() {
  return <p className="screen-placeholder">The Workflows screen is not part of this build yet.</p>;
}
