import { describe, expect, it } from 'vitest';
import { formatDuration, presetNeedsSigning, workflowRunName } from './presets';

describe('workflow presets', () => {
  it.each([
    [0, '0ms'],
    [850, '850ms'],
    [999, '999ms'],
    [1000, '1.0s'],
    [4850, '4.9s'],
    [12_345, '12.3s'],
    [61_000, '61.0s'],
  ])('%i ms reads %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it.each([
    ['full', 'Full Pipeline', true],
    ['sign_and_notarize', 'Sign & Notarize', true],
    ['quick', 'Notarize Only', false],
    ['restaple', 'Re-staple', false],
    ['nightly', 'nightly', false],
  ])('%s runs as %s, signing %s', (preset, name, signs) => {
    expect(workflowRunName(preset)).toBe(name);
    expect(presetNeedsSigning(preset)).toBe(signs);
  });
});
