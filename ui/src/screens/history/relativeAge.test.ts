import { describe, expect, it } from 'vitest';
import { relativeAge } from './relativeAge';

const now = Date.parse('2026-06-15T12:00:00Z');
const ago = (ms: number) => new Date(now - ms).toISOString();
const second = 1000;
const minute = 60 * second;
const hour = 60 * minute;
const day = 24 * hour;

describe('relativeAge', () => {
  it.each([
    ['0 s', ago(0), 'just now'],
    ['59 s', ago(59 * second), 'just now'],
    ['60 s', ago(60 * second), '1m ago'],
    ['59 min', ago(59 * minute + 59 * second), '59m ago'],
    ['61 min', ago(61 * minute), '1h ago'],
    ['23 h', ago(23 * hour + 59 * minute), '23h ago'],
    ['24 h', ago(day), '1d ago'],
    ['29 d', ago(29 * day), '29d ago'],
    ['45 d', ago(45 * day), '1mo ago'],
    ['359 d', ago(359 * day), '11mo ago'],
    ['360 d', ago(360 * day), '1y ago'],
    ['400 d', ago(400 * day), '1y ago'],
    ['800 d', ago(800 * day), '2y ago'],
    ['a date later than the clock', ago(-3 * day), 'just now'],
    ['a text with an offset', '2026-06-15T13:55:00+02:00', '5m ago'],
    ['a text that is no date', 'yesterday-ish', ''],
  ])('%s', (_case, createdDate, expected) => {
    expect(relativeAge(createdDate, now)).toBe(expected);
  });
});
