import { useRef, useState } from 'react';
import { errorText } from '../../shared/bridge';
import type { NewCredential } from '../../shared/credentials';
import { emptyKeyForm, trimKeyForm, validateKeyForm, type KeyField, type KeyFormValues } from './keyForm';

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
  change(field: KeyField, value: string): void;
  leave(field: KeyField): void;
  // True once the key was added; the values stay after a failure.
  submit(): Promise<boolean>;
  clear(): void;
}

// The add-key dialog's values. They live with the screen rather than the
// dialog, so closing it with Escape and opening it again keeps them.
export function useAddKeyForm(addCredential: (credential: NewCredential) => Promise<void>): AddKeyForm {
  const [values, setValues] = useState<KeyFormValues>(emptyKeyForm);
  const [touched, setTouched] = useState(untouched);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Counts clears: an add answered after the form was cleared no longer
  // belongs to what the form shows.
  const generation = useRef(0);
  const messages = validateKeyForm(values);
  const valid = Object.values(messages).every((message) => message === null);

  const clear = () => {
    generation.current += 1;
    setValues(emptyKeyForm);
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
      await addCredential(trimKeyForm(values));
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
    change: (field, value) => setValues((current) => ({ ...current, [field]: value })),
    leave: (field) => setTouched((current) => (current[field] ? current : { ...current, [field]: true })),
    submit,
    clear,
  };
}
