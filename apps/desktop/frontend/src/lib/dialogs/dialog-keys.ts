// The keys of a document dialog: none reaches the editor beneath, Escape
// closes and Enter applies.
export function closeOrApply(event: KeyboardEvent, onClose: () => void, onApply: () => void): void {
  event.stopPropagation();
  if (event.key === 'Escape') {
    event.preventDefault();
    onClose();
  } else if (event.key === 'Enter') {
    event.preventDefault();
    onApply();
  }
}

// The same for a dialog where Enter has no single meaning: Escape closes.
export function closeOnEscape(event: KeyboardEvent, onClose: () => void): void {
  event.stopPropagation();
  if (event.key === 'Escape') {
    event.preventDefault();
    onClose();
  }
}
