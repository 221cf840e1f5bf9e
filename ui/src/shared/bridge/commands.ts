// The command table as the page sees it: each command's argument object and
// the JSON value it answers. Keys of arguments are camel case, records
// answered by the core are snake case.

export interface CredentialSummary {
  key_id: string;
  issuer_id: string;
  label: string;
  is_active: boolean;
}

export interface ConnectionTestResult {
  connected: boolean;
  message: string;
}

export type SubmissionStatus = 'Accepted' | 'Invalid' | 'InProgress';

// Records whose members the screens that show them spell out.
export type JsonObject = { [key: string]: JsonValue };
export type JsonValue = null | boolean | number | string | JsonValue[] | JsonObject;

type NoArguments = Record<string, never>;

export interface CommandMap {
  list_credentials: { args: NoArguments; result: CredentialSummary[] };
  add_credential: {
    args: { p8Content: string; keyId: string; issuerId: string; label: string };
    result: null;
  };
  delete_credential: { args: { keyId: string }; result: null };
  set_active_credential: { args: { keyId: string }; result: null };
  test_credential: { args: { keyId: string }; result: ConnectionTestResult };
  submit_for_notarization: { args: { filePath: string }; result: string };
  check_status: { args: { submissionId: string }; result: SubmissionStatus };
  get_history: { args: NoArguments; result: JsonObject[] };
  get_log: { args: { submissionId: string }; result: JsonObject };
  list_signing_identities: { args: NoArguments; result: string[] };
  codesign: { args: { appPath: string; identity: string }; result: null };
  staple: { args: { appPath: string }; result: null };
  validate_staple: { args: { appPath: string }; result: boolean };
  run_workflow: {
    args: { filePath: string; preset: string; signingIdentity: string };
    result: JsonObject;
  };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
export type CommandResult<K extends CommandName> = CommandMap[K]['result'];
