import { useEffect, useState } from 'react';
import { errorText, useBridge } from '../../shared/bridge';

// Why this machine cannot sign code (no codesign or security), or null
// while it can, or while the core has not said. A failed question leaves
// signing offered: the signing step then reports its own failure.
export function useCodeSigningUnavailable(): string | null {
  const bridge = useBridge();
  const [reason, setReason] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    bridge.invoke('code_signing_support', {}).then(
      (support) => {
        if (current) setReason(support.available ? null : (support.reason ?? ''));
      },
      (error: unknown) => console.error('Failed to check code signing support:', errorText(error)),
    );
    return () => {
      current = false;
    };
  }, [bridge]);
  return reason;
}
