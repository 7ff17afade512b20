// The page's reading of key presses, against a small key table of the program's shape.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { keyTextLookup } from '../../static/js/key_text.js';

const TABLE = {
  character_rule: '…',
  keys: [
    { key_text: 'F2', x11_keysym: 'F2', browser_key: 'F2' },
    { key_text: 'ENTER', x11_keysym: 'Return', browser_key: 'Enter' },
    { key_text: 'ENTER', x11_keysym: 'KP_Enter', browser_key: '' },
    { key_text: 'SPACE', x11_keysym: 'space', browser_key: ' ' },
    { key_text: 'PAGE_UP', x11_keysym: 'Prior', browser_key: 'PageUp' },
  ],
};

test('browser keys become the table\'s key texts, characters their upper case', () => {
  const lookup = keyTextLookup(TABLE);
  const cases = [
    ['F2', 'F2'], ['Enter', 'ENTER'], [' ', 'SPACE'], ['PageUp', 'PAGE_UP'],
    ['a', 'A'], ['Z', 'Z'], ['7', '7'], ['!', '!'],
    // Only ASCII letters change case, as in the keyboard hook.
    ['é', 'é'], ['ß', 'ß'], ['😀', '😀'],
    // Keys with neither a table row nor one character give none.
    ['Dead', null], ['Unidentified', null], ['AudioVolumeUp', null], ['', null],
  ];
  for (const [key, expected] of cases) assert.equal(lookup(key), expected, `key ${JSON.stringify(key)}`);
});
