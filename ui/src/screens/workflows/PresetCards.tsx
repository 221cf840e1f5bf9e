import './PresetCards.css';
import { useId } from 'react';
import { stepLabel, workflowPresets, type WorkflowPresetId } from '../../shared/workflows';

export interface PresetCardsProps {
  selected: WorkflowPresetId | null;
  onSelect(preset: WorkflowPresetId): void;
}

export function PresetCards({ selected, onSelect }: PresetCardsProps) {
  const baseId = useId();
  const labelId = `${baseId}-label`;
  return (
    <div className="preset-cards" role="group" aria-labelledby={labelId}>
      <div className="preset-cards__label" id={labelId}>
        Preset
      </div>
      <div className="preset-cards__grid">
        {workflowPresets.map((preset) => (
          <button
            key={preset.id}
            type="button"
            className={`preset-cards__card${preset.id === selected ? ' preset-cards__card--selected' : ''}`}
            aria-pressed={preset.id === selected}
            aria-labelledby={`${baseId}-${preset.id}-name`}
            aria-describedby={`${baseId}-${preset.id}-description`}
            onClick={() => onSelect(preset.id)}
          >
            <span className="preset-cards__name" id={`${baseId}-${preset.id}-name`}>
              {preset.name}
            </span>
            <span className="preset-cards__description" id={`${baseId}-${preset.id}-description`}>
              {preset.description}
            </span>
            <span className="preset-cards__steps">
              {preset.steps.map((step) => (
                <span key={step} className="preset-cards__step">
                  {stepLabel(step)}
                </span>
              ))}
            </span>
          </button>
        ))}
      </div>
    </div>
  );
}
