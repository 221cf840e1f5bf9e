import { useRef, useState } from 'react';
import { errorText } from '../../shared/bridge';
import type { NewCredential, NewCredentialFromFile } from '../../shared/credentials';
import {
  emptyKeyForm,
  keyIdFromFileName,
  fileNameOf,
  trimKeyForm,
  validateKeyForm,
  type KeyField,
  type KeyFormValues,
} from './keyForm';

const untouched: Record<KeyField, boolean> = { label: false, keyId: false, issuerId: false, p8Content: false };

export interface AddKeyForm {
  values: KeyFormValues;
  // Whether each field has lost focus at least once: only then is its
  // message shown.
  touched: Record<KeyField, boolean>;
  messages: Record<KeyField, string | null>;
  valid: boolean;
  busy: boolean;
  error: string | null;
  // The chosen .p8 file, which takes the place of pasted key text.
  file: { path: string; name: string } | null;
  change(field: KeyField, value: string): void;
  chooseFile(path: string): void;
  forgetFile(): void;
  leave(field: KeyField): void;
  // True once the key was added; the values stay after a failure.
  submit(): Promise<boolean>;
  clear(): void;
}

// The add-key dialog's values. They live with the screen rather than the
// dialog, so closing it with Escape and opening it again keeps them.
export interface AddKeyActions {
  add(credential: NewCredential): Promise<void>;
  addFromFile(credential: NewCredentialFromFile): Promise<void>;
}

export function useAddKeyForm({ add, addFromFile }: AddKeyActions): AddKeyForm {
  const [values, setValues] = useState<KeyFormValues>(emptyKeyForm);
  const [filePath, setFilePath] = useState<string | null>(null);
  const [touched, setTouched] = useState(untouched);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Counts clears: an add answered after the form was cleared no longer
  // belongs to what the form shows.
  const generation = useRef(0);
  const messages = validateKeyForm(values, filePath !== null);
  const valid = Object.values(messages).every((message) => message === null);

  const clear = () => {
    generation.current += 1;
    setValues(emptyKeyForm);
    setFilePath(null);
    setTouched(untouched);
    setBusy(false);
    setError(null);
  };

  const submit = async () => {
    if (!valid || busy) return false;
    const started = generation.current;
    setError(null);
    setBusy(true);
    try {
      const { label, keyId, issuerId, p8Content } = trimKeyForm(values);
      if (filePath !== null) await addFromFile({ p8Path: filePath, keyId, issuerId, label });
      else await add({ p8Content, keyId, issuerId, label });
    } catch (reason) {
      if (generation.current === started) {
        setError(errorText(reason));
        setBusy(false);
      }
      return false;
    }
    if (generation.current !== started) return false;
    clear();
    return true;
  };

  return {
    values,
    touched,
    messages,
    valid,
    busy,
    error,
    file: filePath === null ? null : { path: filePath, name: fileNameOf(filePath) },
    change: (field, value) => setValues((current) => ({ ...current, [field]: value })),
    chooseFile: (path) => {
      setFilePath(path);
      const keyId = keyIdFromFileName(fileNameOf(path));
      if (keyId !== null) setValues((current) => (current.keyId.trim() === '' ? { ...current, keyId } : current));
    },
    forgetFile: () => setFilePath(null),
    leave: (field) => setTouched((current) => (current[field] ? current : { ...current, [field]: true })),
    submit,
    clear,
  };
}
