// A shortened form of the issuer id for the list, counted in characters
// (code points), so that it never splits one in half. Key ids are short and
// are shown in full: they are what the user compares with App Store Connect.

export function issuerIdDisplay(issuerId: string): string {
  const characters = Array.from(issuerId);
  if (characters.length <= 13) return issuerId;
  return `${characters.slice(0, 8).join('')}...${characters.slice(-4).join('')}`;
}

// The name of the key given by TOLLIMERRA_API_KEY and its companions, which
// has no label of its own.
export const environmentKeyLabel = 'Environment key';
