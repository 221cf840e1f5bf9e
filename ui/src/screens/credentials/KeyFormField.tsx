import './KeyFormField.css';
import { useId, type Ref } from 'react';
import { formControlClassName } from '../../shared/ui';

export interface KeyFormFieldProps {
  label: string;
  hint?: string;
  placeholder: string;
  multiline?: boolean;
  value: string;
  // The rule that fails, shown only once the field has been left.
  message: string | null;
  showMessage: boolean;
  onChange(value: string): void;
  onLeave(): void;
  inputRef?: Ref<HTMLInputElement>;
}

// One labelled field of the add-key dialog with its hint and message.
export function KeyFormField({
  label,
  hint,
  placeholder,
  multiline = false,
  value,
  message,
  showMessage,
  onChange,
  onLeave,
  inputRef,
}: KeyFormFieldProps) {
  const id = useId();
  const shown = showMessage && message !== null;
  const describedBy = [hint !== undefined ? `${id}-hint` : '', shown ? `${id}-message` : ''].filter(Boolean).join(' ');
  const common = {
    id,
    value,
    placeholder,
    spellCheck: false,
    autoComplete: 'off',
    'aria-invalid': shown,
    'aria-describedby': describedBy || undefined,
    className: [formControlClassName, 'key-form-field__control', multiline ? 'key-form-field__control--multiline' : '', shown ? 'key-form-field__control--invalid' : '']
      .filter(Boolean)
      .join(' '),
    onBlur: onLeave,
  };
  return (
    <div className="key-form-field">
      <label htmlFor={id} className="key-form-field__label">
        {label}
      </label>
      {hint !== undefined && (
        <div id={`${id}-hint`} className="key-form-field__hint">
          {hint}
        </div>
      )}
      {multiline ? (
        <textarea {...common} onChange={(event) => onChange(event.target.value)} />
      ) : (
        <input {...common} ref={inputRef} type="text" onChange={(event) => onChange(event.target.value)} />
      )}
      {shown && (
        <div id={`${id}-message`} className="key-form-field__message">
          {message}
        </div>
      )}
    </div>
  );
}
