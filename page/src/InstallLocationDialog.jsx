import { useEffect, useId, useRef } from 'react';

const FOCUSABLE = 'button:not(:disabled), [href], input:not(:disabled), select:not(:disabled), [tabindex]:not([tabindex="-1"])';

// Modal while open: focus starts on the box, Tab and Shift+Tab go round its controls, Escape
// closes it as its close button does, and focus goes back to where it was before the opening.
export default function InstallLocationDialog({ isOpen, defaultPath, onUseDefault, onChooseCustom, onClose }) {
  const titleId = useId();
  const boxRef = useRef(null);

  useEffect(() => {
    if (!isOpen) return undefined;
    const opener = document.activeElement;
    boxRef.current?.focus();
    return () => {
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, [isOpen]);

  if (!isOpen) return null;

  function handleKeyDown(event) {
    if (event.key === 'Escape') {
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key !== 'Tab') return;
    const controls = [...boxRef.current.querySelectorAll(FOCUSABLE)];
    const first = controls[0];
    const last = controls[controls.length - 1];
    const atEdge = event.shiftKey
      ? document.activeElement === first || document.activeElement === boxRef.current
      : document.activeElement === last;
    if (atEdge) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    }
  }

  return (
    <div className="dialog-overlay" onClick={onClose}>
      <div
        ref={boxRef}
        className="dialog-container"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={handleKeyDown}
      >
        <div className="dialog-header">
          <h2 id={titleId}>Choose Installation Location</h2>
          <button type="button" className="dialog-close-button" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </div>
        <div className="dialog-content">
          <p className="dialog-message">Where would you like to install the game?</p>
          <div className="dialog-option">
            <div className="dialog-option-label">Default Location:</div>
            <div className="dialog-option-value">{defaultPath}</div>
          </div>
        </div>
        <div className="dialog-actions">
          <button type="button" className="dialog-button dialog-button-primary" onClick={onUseDefault}>
            Use Default
          </button>
          <button type="button" className="dialog-button dialog-button-secondary" onClick={onChooseCustom}>
            Choose Custom
          </button>
        </div>
      </div>
    </div>
  );
}
