// The command table as the page sees it: each command's argument object and
// the JSON value it answers. Keys of arguments are camel case, records
// answered by the core are snake case.

export interface CredentialSummary {
  key_id: string;
  issuer_id: string;
  label: string;
  is_active: boolean;
}

// The key named by the environment variables, which every command uses in
// place of the keychain's active key.
export interface EnvironmentCredential {
  key_id: string;
  issuer_id: string;
  source: 'environment';
}

export interface ConnectionTestResult {
  connected: boolean;
  message: string;
}

// Status texts as the notary service reports them. Kept open: a status the
// page does not know is shown as it comes rather than dropped.
export type SubmissionStatus = 'Accepted' | 'Invalid' | 'InProgress' | (string & {});

export interface SubmissionSummary {
  id: string;
  name: string;
  status: SubmissionStatus;
  created_date: string;
}

export interface LogIssue {
  severity: string;
  message: string;
  path: string | null;
  architecture: string | null;
}

export interface NotarizationLog {
  status: string;
  status_summary: string;
  status_code: number;
  issues: LogIssue[];
  // The log as the service sent it, byte for byte, for the raw view.
  raw_text?: string;
}

// Whether this machine can sign code (Apple's codesign and security, or the
// built-in signer where codesign is absent), and if not, why not.
export interface CodeSigningSupport {
  available: boolean;
  reason: string | null;
}

// A Developer ID signing identity as the core shows it: never its key.
// `sha1` (40 upper-case hexadecimal digits) names it as codesign does;
// `notAfter` is the certificate's end of validity, ISO 8601 in UTC.
export interface SigningIdentitySummary {
  identity: string;
  kind: 'application' | 'installer';
  teamId: string;
  sha1: string;
  notAfter: string;
}

// What the built-in verifier found of a file's code signature: `timestamp`
// is the secure timestamp's time (ISO 8601, UTC) when there is one;
// `problems` names what is wrong, one sentence each.
export interface SignatureReport {
  valid: boolean;
  identifier: string;
  teamId: string;
  authorities: string[];
  timestamp: string | null;
  runtime: boolean;
  problems: string[];
}

export type WorkflowStepName = 'CodeSign' | 'Notarize' | 'PollUntilDone' | 'Staple' | 'CreateZip' | 'Verify';

// "pending" and "running" exist only in the page's placeholder before the
// core answers ("running" once the core reported the step as started).
export type StepStatus = 'completed' | 'failed' | 'pending' | 'running';

export interface StepResult {
  step: WorkflowStepName;
  status: StepStatus;
  duration_ms: number;
  error: string | null;
}

export interface WorkflowResult {
  success: boolean;
  preset: string;
  steps: StepResult[];
  submission_id: string | null;
  output_path: string | null;
  total_duration_ms: number;
}

export type JsonObject = { [key: string]: JsonValue };
export type JsonValue = null | boolean | number | string | JsonValue[] | JsonObject;

type NoArguments = Record<string, never>;

export interface CommandMap {
  list_credentials: { args: NoArguments; result: CredentialSummary[] };
  add_credential: {
    args: { p8Content: string; keyId: string; issuerId: string; label: string };
    result: null;
  };
  add_credential_from_file: {
    args: { p8Path: string; keyId: string; issuerId: string; label: string };
    result: null;
  };
  delete_credential: { args: { keyId: string }; result: null };
  set_active_credential: { args: { keyId: string }; result: null };
  test_credential: { args: { keyId: string }; result: ConnectionTestResult };
  environment_credential: { args: NoArguments; result: EnvironmentCredential | null };
  submit_for_notarization: { args: { filePath: string }; result: string };
  check_status: { args: { submissionId: string }; result: SubmissionStatus };
  get_history: { args: NoArguments; result: SubmissionSummary[] };
  get_log: { args: { submissionId: string }; result: NotarizationLog };
  list_signing_identities: { args: NoArguments; result: string[] };
  code_signing_support: { args: NoArguments; result: CodeSigningSupport };
  codesign: { args: { appPath: string; identity: string; entitlementsPath?: string }; result: null };
  staple: { args: { appPath: string }; result: null };
  validate_staple: { args: { appPath: string }; result: boolean };
  run_workflow: {
    args: { filePath: string; preset: string; signingIdentity: string };
    result: WorkflowResult;
  };
  import_signing_identity: { args: { p12Path: string; password: string }; result: SigningIdentitySummary };
  signing_identities: { args: NoArguments; result: SigningIdentitySummary[] };
  delete_signing_identity: { args: { sha1: string }; result: null };
  verify_signature: { args: { appPath: string }; result: SignatureReport };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
export type CommandResult<K extends CommandName> = CommandMap[K]['result'];
