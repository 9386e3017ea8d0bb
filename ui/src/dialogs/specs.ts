// What a caller gives to open the text prompt or the confirmation; the
// caller closes the dialog itself once it has the answer.

export interface PromptSpec {
  title: string;
  label: string;
  initial: string;
  submit: (text: string) => void;
}

export interface ConfirmSpec {
  title: string;
  message: string;
  confirmLabel: string;
  onOk: () => void;
}
