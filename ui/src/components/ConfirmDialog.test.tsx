// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';

afterEach(cleanup);

/** A page with an opener button and the dialog, open from the start or after a click. */
function Page(
  props: Partial<ConfirmDialogProps> & { readonly startOpen?: boolean; readonly extra?: boolean; readonly helpLink?: boolean },
) {
  const [open, setOpen] = useState(props.startOpen ?? false);
  return (
    <>
      <button onClick={() => setOpen(true)}>open</button>
      <ConfirmDialog
        open={open}
        title="Add to PATH"
        onConfirm={props.onConfirm ?? (() => setOpen(false))}
        onCancel={() => {
          props.onCancel?.();
          setOpen(false);
        }}
        busy={props.busy}
      >
        {props.helpLink && <button type="button">What does this do?</button>}
        {props.extra && <input aria-label="detail" />}
      </ConfirmDialog>
    </>
  );
}

function openFromButton(props: Partial<ConfirmDialogProps> & { readonly extra?: boolean; readonly helpLink?: boolean } = {}) {
  render(<Page {...props} />);
  const opener = screen.getByText('open');
  opener.focus();
  fireEvent.click(opener);
  return { opener, dialog: screen.getByRole('dialog') };
}

describe('confirm dialog', () => {
  it.each([
    ['without a body', {}],
    ['past a button in its body (a help link)', { helpLink: true }],
  ])('is modal, titled, and starts on its first answer button %s', (_, props) => {
    const { dialog } = openFromButton(props);
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(screen.getByRole('dialog', { name: 'Add to PATH' })).toBe(dialog);
    expect(document.activeElement).toBe(screen.getByText('取消').closest('button'));
  });

  it('cycles Tab and Shift+Tab inside the dialog', () => {
    const { dialog } = openFromButton({ extra: true });
    const input = screen.getByLabelText('detail');
    const cancel = screen.getByText('取消').closest('button')!;
    const confirm = screen.getByText('确认').closest('button')!;

    confirm.focus();
    fireEvent.keyDown(dialog, { key: 'Tab' });
    expect(document.activeElement).toBe(input);

    fireEvent.keyDown(dialog, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(confirm);

    // In the middle the browser moves focus itself: nothing is prevented.
    cancel.focus();
    expect(fireEvent.keyDown(dialog, { key: 'Tab' })).toBe(true);
  });

  it.each([
    ['Escape', (dialog: HTMLElement) => fireEvent.keyDown(dialog, { key: 'Escape' })],
    ['a click on the background', (dialog: HTMLElement) => fireEvent.mouseDown(dialog.parentElement!)],
    ['the Cancel button', () => fireEvent.click(screen.getByText('取消'))],
  ])('cancels on %s and gives the focus back to the opener', (_, act) => {
    const onCancel = vi.fn();
    const { opener, dialog } = openFromButton({ onCancel });
    act(dialog);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('does not cancel on a click inside the panel', () => {
    const onCancel = vi.fn();
    const { dialog } = openFromButton({ onCancel });
    fireEvent.mouseDown(dialog);
    expect(onCancel).not.toHaveBeenCalled();
  });

  it('blocks a second confirmation while the action runs', () => {
    const onConfirm = vi.fn();
    render(<Page startOpen busy onConfirm={onConfirm} />);
    const confirm = screen.getByText('确认').closest('button')!;
    expect(confirm.disabled).toBe(true);
    fireEvent.click(confirm);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(screen.getByText('取消').closest('button'));
  });
});
