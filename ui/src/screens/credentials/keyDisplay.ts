// Shortened forms of the identifiers for the list. Counted in characters
// (code points), so a shortened id never splits one in half.

export function keyIdDisplay(keyId: string): string {
  const characters = Array.from(keyId);
  if (characters.length <= 6) return keyId;
  return `${characters.slice(0, 3).join('')}***${characters.slice(-3).join('')}`;
}

export function issuerIdDisplay(issuerId: string): string {
  const characters = Array.from(issuerId);
  if (characters.length <= 13) return issuerId;
  return `${characters.slice(0, 8).join('')}...${characters.slice(-4).join('')}`;
}
