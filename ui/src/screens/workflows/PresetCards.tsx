import './PresetCards.css';
import { useId } from 'react';
import { presetNeedsSigning, stepLabel, workflowPresets, type WorkflowPresetId } from '../../shared/workflows';

export interface PresetCardsProps {
  selected: WorkflowPresetId | null;
  onSelect(preset: WorkflowPresetId): void;
  // Why the presets that sign cannot run here, or null when they can.
  signingUnavailable: string | null;
}

// Each card is one button named by all it shows, its preset's name first,
// so that what is read out is what is seen.
export function PresetCards({ selected, onSelect, signingUnavailable }: PresetCardsProps) {
  const baseId = useId();
  const labelId = `${baseId}-label`;
  return (
    <div className="preset-cards" role="group" aria-labelledby={labelId}>
      <div className="preset-cards__label" id={labelId}>
        Preset
      </div>
      <div className="preset-cards__grid">
        {workflowPresets.map((preset) => {
          const unavailable = presetNeedsSigning(preset.id) ? signingUnavailable : null;
          return (
            <button
              key={preset.id}
              type="button"
              className={`preset-cards__card${preset.id === selected ? ' preset-cards__card--selected' : ''}`}
              aria-pressed={preset.id === selected}
              disabled={unavailable !== null}
              onClick={() => onSelect(preset.id)}
            >
              <span className="preset-cards__name">
                {preset.name}
              </span>
              <span className="preset-cards__description">
                {preset.description}
              </span>
              <span className="preset-cards__steps">
                {preset.steps.map((step) => (
                  <span key={step} className="preset-cards__step">
                    {stepLabel(step)}
                  </span>
                ))}
              </span>
              {unavailable !== null && (
                <span className="preset-cards__reason">
                  {unavailable}
                </span>
              )}
            </button>
          );
        })}
      </div>
    </div>
  );
}
