import './FileSelector.css';
import { errorText, useBridge } from '../../shared/bridge';
import { Button, formControlClassName } from '../../shared/ui';

export interface FileSelectorProps {
  path: string;
  onChoose(path: string): void;
}

const notarizableFiles = { name: 'Notarizable files', extensions: ['app', 'dmg', 'zip', 'pkg'] };

export function FileSelector({ path, onChoose }: FileSelectorProps) {
  const bridge = useBridge();
  const browse = async () => {
    try {
      const chosen = await bridge.openFile({ filter: notarizableFiles });
      if (chosen !== null) onChoose(chosen);
    } catch (error) {
      console.error('Browse failed:', errorText(error));
    }
  };
  return (
    <div className="file-selector">
      <input
        className={`${formControlClassName} file-selector__path`}
        type="text"
        readOnly
        value={path}
        placeholder="Select a file to process..."
        aria-label="File"
      />
      <Button onClick={() => void browse()}>Browse</Button>
    </div>
  );
}
