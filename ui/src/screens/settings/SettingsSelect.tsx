import './SettingsSelect.css';
import { formControlClassName } from '../../shared/ui';

export interface SettingsSelectProps<T extends string | number> {
  value: T;
  // A choice that is disabled is shown but cannot be taken.
  choices: readonly { value: T; text: string; disabled?: boolean }[];
  onChange(value: T): void;
  labelId: string;
  hintId: string;
}

// A drop-down list over typed values: the entry chosen hands back the
// value itself (a number stays a number), never the option's text.
export function SettingsSelect<T extends string | number>({
  value,
  choices,
  onChange,
  labelId,
  hintId,
}: SettingsSelectProps<T>) {
  return (
    <select
      className={`${formControlClassName} settings-select`}
      aria-labelledby={labelId}
      aria-describedby={hintId}
      value={String(value)}
      onChange={(event) => {
        const chosen = choices.find((choice) => String(choice.value) === event.target.value);
        if (chosen) onChange(chosen.value);
      }}
    >
      {choices.map((choice) => (
        <option key={String(choice.value)} value={String(choice.value)} disabled={choice.disabled}>
          {choice.text}
        </option>
      ))}
    </select>
  );
}
