export type KeyField = 'label' | 'keyId' | 'issuerId' | 'p8Content';
export type KeyFormValues = Record<KeyField, string>;

export const emptyKeyForm: KeyFormValues = { label: '', keyId: '', issuerId: '', p8Content: '' };

// The begin line of an unencrypted PKCS#8 private key in PEM armour.
export const privateKeyBeginLine = '-----BEGIN PRIVATE KEY-----';

const keyIdPattern = /^[A-Za-z0-9_]+$/;
const uuidPattern = /^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$/;

// Rules per field, in order; the first that fails gives the field's message.
const rules: Record<KeyField, [(value: string) => boolean, string][]> = {
  label: [[(value) => value !== '', 'Label is required']],
  keyId: [
    [(value) => value !== '', 'Key ID is required'],
    [(value) => keyIdPattern.test(value), 'Key ID must be alphanumeric (underscores allowed)'],
  ],
  issuerId: [
    [(value) => value !== '', 'Issuer ID is required'],
    [(value) => uuidPattern.test(value), 'Issuer ID must be a valid UUID'],
  ],
  p8Content: [
    [(value) => value !== '', '.p8 content is required'],
    [
      (value) => value.startsWith(privateKeyBeginLine),
      `This doesn't look like a .p8 key file. Content should start with ${privateKeyBeginLine}`,
    ],
  ],
};

// The values as they are checked and sent: without surrounding white space.
export function trimKeyForm(values: KeyFormValues): KeyFormValues {
  return {
    label: values.label.trim(),
    keyId: values.keyId.trim(),
    issuerId: values.issuerId.trim(),
    p8Content: values.p8Content.trim(),
  };
}

// Each field's message, or null where every rule holds. With a .p8 file
// chosen there is no key text to check here: the core reads the file and
// checks it.
export function validateKeyForm(values: KeyFormValues, fileChosen = false): Record<KeyField, string | null> {
  const trimmed = trimKeyForm(values);
  const check = (field: KeyField) => rules[field].find(([holds]) => !holds(trimmed[field]))?.[1] ?? null;
  return {
    label: check('label'),
    keyId: check('keyId'),
    issuerId: check('issuerId'),
    p8Content: fileChosen ? null : check('p8Content'),
  };
}

// The last part of a path: the name the dialog shows for a chosen file.
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// App Store Connect names a downloaded key AuthKey_<Key ID>.p8.
export function keyIdFromFileName(name: string): string | null {
  return /^AuthKey_([A-Za-z0-9_]+)\.p8$/.exec(name)?.[1] ?? null;
}
