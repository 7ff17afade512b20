// Turns a browser key press into the key text the keyboard hook gives the same key, using
// the program's own key table (GET /api/keytexts), so the two can never disagree.

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'Meta', 'AltGraph']);

// `table` is the route's answer: {keys: [{key_text, browser_key, ...}], ...}. Returns a
// function from KeyboardEvent.key to the key text, or null for a key that has none.
export function keyTextLookup(table) {
  const byBrowserKey = new Map();
  for (const row of table?.keys ?? []) {
    if (row.browser_key && !byBrowserKey.has(row.browser_key)) {
      byBrowserKey.set(row.browser_key, row.key_text);
    }
  }
  return (browserKey) => {
    if (typeof browserKey !== 'string' || browserKey === '') return null;
    const named = byBrowserKey.get(browserKey);
    if (named !== undefined) return named;
    // A key that types one character gives that character, ASCII letters upper-cased.
    if ([...browserKey].length === 1) return browserKey.replace(/[a-z]/g, (c) => c.toUpperCase());
    return null;
  };
}

// Modifiers are bound only when pressed and released alone, so a chord such as Shift+A
// binds the key it types, not the Shift that came first.
export function isModifierKey(browserKey) {
  return MODIFIER_KEYS.has(browserKey);
}
