import { act, cleanup, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { deferred } from '../../shared/bridge/testing';
import { privateKeyBeginLine } from './keyForm';
import { fakeKeychain, issuer, sampleKey, showCredentials } from './testKeychain';

const notAKey = `This doesn't look like a .p8 key file. Content should start with ${privateKeyBeginLine}`;
const notAlphanumeric = 'Key ID must be alphanumeric (underscores allowed)';
const notAUuid = 'Issuer ID must be a valid UUID';

async function openDialog(keys = fakeKeychain([])) {
  showCredentials(keys.bridge);
  await userEvent.click(await screen.findByRole('button', { name: 'Add API Key' }));
  return screen.getByRole('dialog', { name: 'Add API Key' });
}

const field = (label: string) => within(screen.getByRole('dialog')).getByLabelText(label) as HTMLInputElement;
const addButton = () => within(screen.getByRole('dialog')).getByRole('button', { name: /^Add(ing)? Key|Adding\.\.\.$/ });

const whereToFind = 'Found in App Store Connect > Users and Access > Integrations';

// What a field's description tells beyond its hint: its message, if shown.
function messagesOf(control: HTMLElement): string[] {
  const ids = control.getAttribute('aria-describedby')?.split(' ') ?? [];
  return ids.map((id) => document.getElementById(id)!.textContent).filter((text) => text !== whereToFind);
}

async function fill(values: Record<string, string>) {
  for (const [label, value] of Object.entries(values)) {
    await userEvent.click(field(label));
    await userEvent.paste(value);
  }
}

const valid = { Label: 'CI key', 'Key ID': 'ABC123DEF4', 'Issuer ID': issuer, '.p8 Private Key': sampleKey };

afterEach(cleanup);

describe('the add-key dialog', () => {
  it('is a modal that takes the focus, keeps Tab inside and ignores clicks outside', async () => {
    const dialog = await openDialog();
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(field('Label'));
    const shape = [
      ['Label', 'e.g. Production Key'],
      ['Key ID', 'e.g. ABC123DEF4'],
      ['Issuer ID', 'e.g. 12345678-abcd-1234-efgh-123456789012'],
      ['.p8 Private Key', 'Paste your .p8 file content here...'],
    ];
    for (const [label, placeholder] of shape) expect(field(label!).placeholder).toBe(placeholder);
    expect(field('.p8 Private Key').tagName).toBe('TEXTAREA');
    expect(within(dialog).getAllByText(whereToFind)).toHaveLength(2);
    const hintOf = (label: string) => document.getElementById(field(label).getAttribute('aria-describedby')!)!.textContent;
    expect([hintOf('Key ID'), hintOf('Issuer ID')]).toEqual([whereToFind, whereToFind]);
    expect(addButton()).toHaveProperty('disabled', true);

    // Add Key is disabled, so Cancel is the last stop before wrapping round.
    for (const label of ['Key ID', 'Issuer ID', '.p8 Private Key']) {
      await userEvent.tab();
      expect(document.activeElement).toBe(field(label));
    }
    await userEvent.tab();
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Choose .p8 file…' }));
    await userEvent.tab();
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Cancel' }));
    await userEvent.tab();
    expect(document.activeElement).toBe(field('Label'));
    await userEvent.tab({ shift: true });
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Cancel' }));

    await userEvent.click(dialog.parentElement!);
    expect(screen.getByRole('dialog')).toBe(dialog);
  });

  it.each([
    ['Label', '   ', 'Label is required'],
    ['Label', ' CI key ', null],
    ['Key ID', '', 'Key ID is required'],
    ['Key ID', 'ABC-123', notAlphanumeric],
    ['Key ID', 'ÄBC123', notAlphanumeric],
    ['Key ID', 'ABC_123de', null],
    ['Issuer ID', ' \t', 'Issuer ID is required'],
    ['Issuer ID', 'not-a-uuid', notAUuid],
    ['Issuer ID', `{${issuer}}`, notAUuid],
    ['Issuer ID', issuer.replaceAll('-', ''), notAUuid],
    ['Issuer ID', 'g9a6de70-03db-47e3-e053-5b8c7c11a4d1', notAUuid],
    ['Issuer ID', issuer.toUpperCase(), null],
    ['Issuer ID', ` ${issuer}\n`, null],
    ['.p8 Private Key', '\n\n', '.p8 content is required'],
    ['.p8 Private Key', 'MIGTAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBHkwdwIBAQQg', notAKey],
    ['.p8 Private Key', '-----BEGIN EC PRIVATE KEY-----\nMHcC', notAKey],
    ['.p8 Private Key', `\n\n  ${sampleKey}\n`, null],
  ])('%s %j: message %j once the field is left', async (label, value, message) => {
    await openDialog();
    await userEvent.click(field(label));
    if (value !== '') await userEvent.paste(value);
    // The rule applies at once; its message waits until the field is left.
    expect(field(label).getAttribute('aria-invalid')).toBe('false');
    expect(messagesOf(field(label))).toEqual([]);
    await userEvent.tab();
    expect(field(label).getAttribute('aria-invalid')).toBe(String(message !== null));
    expect(messagesOf(field(label))).toEqual(message === null ? [] : [message]);
  });

  it('checks every keystroke: Add Key follows the rules before any field is left', async () => {
    await openDialog();
    await fill({ ...valid, 'Key ID': 'ABC-' });
    expect(addButton()).toHaveProperty('disabled', true);
    await userEvent.click(field('Key ID'));
    await userEvent.keyboard('{Backspace}');
    expect(addButton()).toHaveProperty('disabled', false);
    await userEvent.keyboard('-');
    expect(addButton()).toHaveProperty('disabled', true);
    // A message once shown follows the value at every keystroke.
    await userEvent.tab();
    expect(messagesOf(field('Key ID'))).toEqual([notAlphanumeric]);
    await userEvent.clear(field('Key ID'));
    expect(messagesOf(field('Key ID'))).toEqual(['Key ID is required']);
    await userEvent.keyboard('A');
    const hintOf = (label: string) => document.getElementById(field(label).getAttribute('aria-describedby')!)!.textContent;
    expect([hintOf('Key ID'), hintOf('Issuer ID')]).toEqual([whereToFind, whereToFind]);
    expect(addButton()).toHaveProperty('disabled', false);
  });

  it('keeps the values when closed with Escape and clears them with Cancel', async () => {
    await openDialog();
    await fill({ Label: 'Half typed', 'Key ID': 'ABC-' });
    await userEvent.tab();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Add API Key' }));
    expect(field('Label').value).toBe('Half typed');
    expect(field('Key ID').value).toBe('ABC-');
    expect(screen.getByText(notAlphanumeric)).toBeTruthy();

    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Add API Key' }));
    expect(field('Label').value).toBe('');
    expect(field('Key ID').value).toBe('');
    expect(screen.queryByText(notAlphanumeric)).toBeNull();
  });

  it('adds the trimmed values, reads "Adding..." meanwhile, then closes and lists the key', async () => {
    const answer = deferred<null>();
    const keychain = fakeKeychain([], {
      add_credential: async ({ keyId, issuerId, label }) => {
        await answer.promise;
        keychain.keys.push({ key_id: keyId, issuer_id: issuerId, label, is_active: false });
        return null;
      },
    });
    await openDialog(keychain);
    await fill({
      Label: '  CI key ',
      'Key ID': ' ABC123DEF4',
      'Issuer ID': `${issuer}\t`,
      '.p8 Private Key': `\n\n${sampleKey}\n`,
    });
    await userEvent.click(addButton());
    expect(addButton().textContent).toBe('Adding...');
    expect(addButton()).toHaveProperty('disabled', true);
    expect(keychain.bridge.calls).toContainEqual({
      command: 'add_credential',
      args: { p8Content: sampleKey, keyId: 'ABC123DEF4', issuerId: issuer, label: 'CI key' },
    });
    await act(async () => answer.resolve(null));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByText('No API keys configured')).toBeNull();
    expect((await screen.findByRole('listitem', { name: 'CI key' })).getAttribute('data-key-id')).toBe('ABC123DEF4');

    // The form starts empty again.
    await userEvent.click(screen.getByRole('button', { name: 'Add Key' }));
    expect(field('Label').value).toBe('');
  });

  it('shows a failed add\'s text unchanged above the buttons and keeps the values', async () => {
    const failure = 'Failed to parse .p8 key: «ключ» — bad "base64"\nsecond line';
    await openDialog(
      fakeKeychain([], {
        add_credential: () => {
          throw failure;
        },
      }),
    );
    await fill(valid);
    await userEvent.click(addButton());
    const alert = await within(screen.getByRole('dialog')).findByRole('alert');
    expect(alert.textContent).toBe(failure);
    expect(field('Label').value).toBe('CI key');
    expect(field('.p8 Private Key').value).toBe(sampleKey);
    expect(addButton().textContent).toBe('Add Key');
    expect(addButton()).toHaveProperty('disabled', false);
    expect(screen.getByText('No API keys configured')).toBeTruthy();
  });
});
