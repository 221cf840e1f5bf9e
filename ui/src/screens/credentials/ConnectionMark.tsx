import './ConnectionMark.css';
import { useState } from 'react';
import type { ConnectionTestResult } from '../../shared/bridge';

export type ConnectionLook = 'testing' | 'connected' | 'failed' | 'untested';

// The look, the word shown beside the circle and the full sentence of the
// tooltip.
function describe(testing: boolean, result: ConnectionTestResult | undefined): [ConnectionLook, string, string] {
  if (testing) return ['testing', 'Testing…', 'Testing connection...'];
  if (!result) return ['untested', 'Not tested', 'Not tested'];
  return result.connected
    ? ['connected', 'Connected', `Connected: ${result.message}`]
    : ['failed', 'Failed', `Failed: ${result.message}`];
}

// The outcome of a key's last connection test as a small circle and a word,
// so that it does not rest on colour alone; the service's message is in a
// tooltip while the pointer rests on it.
export function ConnectionMark({ testing, result }: { testing: boolean; result: ConnectionTestResult | undefined }) {
  const [pointed, setPointed] = useState(false);
  const [look, word, text] = describe(testing, result);
  return (
    <span
      className="connection-mark"
      onMouseEnter={() => setPointed(true)}
      onMouseLeave={() => setPointed(false)}
    >
      <span className={`connection-mark__circle connection-mark__circle--${look}`} role="img" aria-label={text} data-look={look} />
      <span className="connection-mark__word" aria-hidden="true">
        {word}
      </span>
      {pointed && (
        <span className="connection-mark__tooltip" role="tooltip">
          {text}
        </span>
      )}
    </span>
  );
}
