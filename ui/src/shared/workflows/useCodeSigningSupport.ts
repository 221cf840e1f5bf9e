import { useEffect, useState } from 'react';
import { errorText, useBridge, type CodeSigningSupport } from '../bridge';

// Whether this machine can sign code, as the core answers it; null until
// it has. A failed question counts as signing offered: the signing step
// then reports its own failure.
export function useCodeSigningSupport(): CodeSigningSupport | null {
  const bridge = useBridge();
  const [support, setSupport] = useState<CodeSigningSupport | null>(null);
  useEffect(() => {
    let current = true;
    bridge.invoke('code_signing_support', {}).then(
      (answer) => {
        if (current) setSupport(answer);
      },
      (error: unknown) => {
        console.error('Failed to check code signing support:', errorText(error));
        if (current) setSupport({ available: true, reason: null });
      },
    );
    return () => {
      current = false;
    };
  }, [bridge]);
  return support;
}

// Why this machine cannot sign code (no codesign or security), or null
// while it can, or while the core has not said.
export function useCodeSigningUnavailable(): string | null {
  const support = useCodeSigningSupport();
  return support === null || support.available ? null : (support.reason ?? '');
}
