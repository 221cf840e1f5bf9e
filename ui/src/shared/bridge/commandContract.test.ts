import { describe, expect, it } from 'vitest';
import contract from '../../../../src/commands/contract.json';
import type { CommandArgs, CommandName } from './commands';

// src/commands/contract.json names every command of the core with its
// arguments' JSON types and whether a call must carry them; the core's tests
// check its command table against the same file. The command map's types are
// gone at run time, so the list below spells them out, and the compiler
// holds it to the command map: a command or an argument missing from it or
// added to it, or another type, is a type error.

type JsonTypeName<T> = [T] extends [string]
  ? 'string'
  : [T] extends [number]
    ? 'number'
    : [T] extends [boolean]
      ? 'boolean'
      : [T] extends [readonly unknown[]]
        ? 'array'
        : [T] extends [object]
          ? 'object'
          : never;

// A command without arguments takes an empty object and nothing else.
type DeclaredArguments<A> = string extends keyof A
  ? Record<string, never>
  : {
      [K in keyof A]-?: {
        type: JsonTypeName<Exclude<A[K], undefined>>;
        required: Pick<A, K> extends Required<Pick<A, K>> ? true : false;
      };
    };

type CommandContract = { [K in CommandName]: DeclaredArguments<CommandArgs<K>> };

const text = { type: 'string', required: true } as const;
const optionalText = { type: 'string', required: false } as const;

const commandArguments = {
  list_credentials: {},
  add_credential: { p8Content: text, keyId: text, issuerId: text, label: text },
  add_credential_from_file: { p8Path: text, keyId: text, issuerId: text, label: text },
  delete_credential: { keyId: text },
  set_active_credential: { keyId: text },
  test_credential: { keyId: text },
  environment_credential: {},
  submit_for_notarization: { filePath: text },
  check_status: { submissionId: text },
  get_history: {},
  get_log: { submissionId: text },
  list_signing_identities: {},
  code_signing_support: {},
  codesign: { appPath: text, identity: text, entitlementsPath: optionalText },
  staple: { appPath: text },
  validate_staple: { appPath: text },
  run_workflow: { filePath: text, preset: text, signingIdentity: text },
  import_signing_identity: { p12Path: text, password: text },
  signing_identities: {},
  delete_signing_identity: { sha1: text },
  verify_signature: { appPath: text },
} satisfies CommandContract;

const contracted: Record<string, Record<string, unknown>> = contract.commands;
const mapped: Record<string, Record<string, unknown>> = commandArguments;
const jsonTypes = ['string', 'number', 'boolean', 'object', 'array'];

describe('the command map against the command contract', () => {
  it('names the same commands', () => {
    expect(Object.keys(mapped).sort()).toEqual(Object.keys(contracted).sort());
  });

  it.each(Object.keys(contracted))('%s takes the arguments the contract lists, of its types', (name) => {
    expect(mapped[name]).toEqual(contracted[name]);
  });

  it('gives every argument one of the JSON types and says whether it is required', () => {
    for (const [name, args] of Object.entries(contracted)) {
      for (const [key, argument] of Object.entries(args)) {
        expect(argument, `${name} ${key}`).toEqual({
          type: expect.toBeOneOf(jsonTypes),
          required: expect.any(Boolean),
        });
      }
    }
  });
});
