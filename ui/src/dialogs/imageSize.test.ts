import { describe, expect, it } from 'vitest';
import { initialSize, submittedWidth } from './imageSize';
import { acceptableLink } from '../shell/linkAddress';

describe('image size values', () => {
  it.each([
    // typed, unit, stored width (null: cannot be submitted)
    ['50', 'percent', '50%'],
    ['600', 'px', '600'],
    [' 600 ', 'px', '600'],
    ['600.0', 'px', '600'],
    ['100.5', 'percent', null],
    ['150', 'percent', null],
    ['100', 'percent', '100%'],
    ['10000', 'px', '10000'],
    ['10001', 'px', null],
    ['0', 'px', null],
    ['abc', 'px', null],
    ['', 'px', null],
    ['-5', 'px', null],
    ['12.5', 'percent', '12.5%'],
    ['Infinity', 'px', null],
    ['0x10', 'px', null],
  ] as const)('%s %s gives %s', (typed, unit, want) => {
    expect(submittedWidth(typed, unit)).toBe(want);
  });

  it.each([
    ['50%', { value: '50', unit: 'percent' }],
    ['600', { value: '600', unit: 'px' }],
    [' 320px ', { value: '320', unit: 'px' }],
    ['12.5%', { value: '12.5', unit: 'percent' }],
    ['auto', { value: '', unit: 'px' }],
    [null, { value: '', unit: 'px' }],
  ] as const)('a stored %s opens as %o', (stored, want) => {
    expect(initialSize(stored)).toEqual(want);
  });
});

describe('link addresses', () => {
  it.each([
    ['  https://example.org/a  ', 'https://example.org/a'],
    ['   ', null],
    ['javascript:alert(1)', null],
    [' JavaScript:alert(1)', null],
    ['java\tscript:alert(1)', null],
    ['vbscript:msgbox', null],
    ['data:text/html,<script>x</script>', null],
    ['data:image/png;base64,AA==', null],
    ['mailto:a@b.org', 'mailto:a@b.org'],
    ['notes/other.md', 'notes/other.md'],
  ])('%s gives %s', (input, want) => {
    expect(acceptableLink(input)).toBe(want);
  });
});
