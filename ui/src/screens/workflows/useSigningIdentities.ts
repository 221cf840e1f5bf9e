import { useCallback, useRef, useState } from 'react';
import { errorText, useBridge } from '../../shared/bridge';

export interface SigningIdentities {
  identities: string[];
  identity: string;
  loading: boolean;
  choose(identity: string): void;
  load(): void;
}

// The signing identities of the keychain, as this screen shows them. Only the
// latest load counts, so an earlier answer arriving late cannot overwrite it.
export function useSigningIdentities(): SigningIdentities {
  const bridge = useBridge();
  const [identities, setIdentities] = useState<string[]>([]);
  const [identity, setIdentity] = useState('');
  const [loading, setLoading] = useState(false);
  const latest = useRef(0);

  const load = useCallback(() => {
    const request = ++latest.current;
    setLoading(true);
    bridge.invoke('list_signing_identities', {}).then(
      (list) => {
        if (request !== latest.current) return;
        setIdentities(list);
        // An identity already chosen stays chosen.
        if (list.length > 0) setIdentity((chosen) => chosen || list[0]!);
        setLoading(false);
      },
      (error: unknown) => {
        console.error('Failed to list signing identities:', errorText(error));
        if (request === latest.current) setLoading(false);
      },
    );
  }, [bridge]);

  return { identities, identity, loading, choose: setIdentity, load };
}
