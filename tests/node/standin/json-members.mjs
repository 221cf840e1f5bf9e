// JSON.parse forgets what the client actually wrote: the order of members and
// whether a name came twice. These helpers read both from the raw text.

// Names of the top-level members of a JSON object text, in written order,
// duplicates included. Throws when the text is not a JSON object.
export function memberNames(text) {
  const value = JSON.parse(text);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new Error('not a JSON object');
  }
  // The text is valid JSON from here on, so the scan only has to track depth
  // and skip over strings.
  const names = [];
  let depth = 0;
  let expectName = false;
  for (let index = 0; index < text.length; index += 1) {
    const character = text[index];
    if (character === '"') {
      const end = endOfString(text, index);
      if (depth === 1 && expectName) {
        names.push(JSON.parse(text.slice(index, end + 1)));
        expectName = false;
      }
      index = end;
    } else if (character === '{' || character === '[') {
      depth += 1;
      expectName = depth === 1;
    } else if (character === '}' || character === ']') {
      depth -= 1;
    } else if (character === ',' && depth === 1) {
      expectName = true;
    }
  }
  return { value, names };
}

function endOfString(text, start) {
  for (let index = start + 1; index < text.length; index += 1) {
    if (text[index] === '\\') index += 1;
    else if (text[index] === '"') return index;
  }
  throw new Error('unterminated string');
}

export function sameNames(actual, expected) {
  return actual.length === expected.length && actual.every((name, index) => name === expected[index]);
}
