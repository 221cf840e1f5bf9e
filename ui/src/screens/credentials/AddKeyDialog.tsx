import './AddKeyDialog.css';
import { useId, useRef } from 'react';
import { createPortal } from 'react-dom';
import { errorText, useBridge, type OpenFileOptions } from '../../shared/bridge';
import { Button } from '../../shared/ui';
import type { KeyField } from './keyForm';
import { KeyFormField } from './KeyFormField';
import type { AddKeyForm } from './useAddKeyForm';
import { useModalFocus } from './useModalFocus';

const whereToFind = 'Found in App Store Connect > Users and Access > Integrations';

const keyFileDialog: OpenFileOptions = { filter: { name: 'API key files', extensions: ['p8'] } };

const fields: { field: KeyField; label: string; hint?: string; placeholder: string; multiline?: boolean }[] = [
  { field: 'label', label: 'Label', placeholder: 'e.g. Production Key' },
  { field: 'keyId', label: 'Key ID', hint: whereToFind, placeholder: 'e.g. ABC123DEF4' },
  { field: 'issuerId', label: 'Issuer ID', hint: whereToFind, placeholder: 'e.g. 12345678-abcd-1234-efgh-123456789012' },
  { field: 'p8Content', label: '.p8 Private Key', placeholder: 'Paste your .p8 file content here...', multiline: true },
];

export interface AddKeyDialogProps {
  form: AddKeyForm;
  // Escape: the dialog goes, the values stay.
  onClose(): void;
  // Cancel: the values go too.
  onCancel(): void;
  onAdded(): void;
}

// The modal that takes a new API key. The private key is pasted as text,
// or a .p8 file is chosen whose path goes to the core, which reads it:
// nothing here reads files.
export function AddKeyDialog({ form, onClose, onCancel, onAdded }: AddKeyDialogProps) {
  const titleId = useId();
  const dialog = useRef<HTMLDivElement>(null);
  const firstField = useRef<HTMLInputElement>(null);
  useModalFocus(dialog, firstField, onClose);
  const bridge = useBridge();

  const chooseFile = () => {
    bridge.openFile(keyFileDialog).then(
      (path) => {
        if (path !== null) form.chooseFile(path);
      },
      (reason: unknown) => console.error('Browse failed:', errorText(reason)),
    );
  };

  const add = async () => {
    if (await form.submit()) onAdded();
  };

  return createPortal(
    // A press on the backdrop neither closes the dialog nor takes the focus
    // out of it.
    <div
      className="add-key-dialog__backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) event.preventDefault();
      }}
    >
      <div
        ref={dialog}
        className="add-key-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
      >
        <h2 id={titleId} className="add-key-dialog__title">
          Add API Key
        </h2>
        <form
          className="add-key-dialog__form"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            void add();
          }}
        >
          {fields.map(({ field, label, hint, placeholder, multiline }) =>
            field === 'p8Content' && form.file !== null ? (
              <div key={field} className="add-key-dialog__file">
                <span className="add-key-dialog__file-label">{label}</span>
                <div className="add-key-dialog__file-box">
                  <span className="add-key-dialog__file-name">{form.file.name}</span>
                  <Button size="small" onClick={form.forgetFile}>
                    Paste Instead
                  </Button>
                </div>
              </div>
            ) : (
              <KeyFormField
                key={field}
                label={label}
                hint={hint}
                placeholder={placeholder}
                multiline={multiline ?? false}
                value={form.values[field]}
                message={form.messages[field]}
                showMessage={form.touched[field]}
                onChange={(value) => form.change(field, value)}
                onLeave={() => form.leave(field)}
                inputRef={field === 'label' ? firstField : undefined}
              />
            ),
          )}
          <div className="add-key-dialog__choose">
            <Button size="small" onClick={chooseFile}>
              Choose .p8 file…
            </Button>
          </div>
          {form.error !== null && (
            <div className="add-key-dialog__error" role="alert">
              {form.error}
            </div>
          )}
          <div className="add-key-dialog__buttons">
            <Button onClick={onCancel}>Cancel</Button>
            <Button type="submit" variant="primary" disabled={!form.valid || form.busy}>
              {form.busy ? 'Adding...' : 'Add Key'}
            </Button>
          </div>
        </form>
      </div>
    </div>,
    document.body,
  );
}
