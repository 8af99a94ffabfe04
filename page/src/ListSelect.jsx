import { useEffect, useId, useRef, useState } from 'react';

// A choice among a few options, drawn in the page's own style: the web view's native popup
// ignores the page's colours. A select-only combobox with its listbox: the keyboard opens it with
// Enter, Space or the arrows, moves with the arrows, Home and End, picks with Enter, Space or Tab,
// and leaves it unchanged with Escape. The list opens upwards, where the page has room.
// `options`: [{ value, text }]; `value`: the chosen one's value; `onChange(value)` on a new choice.
export default function ListSelect({ label, options, value, onChange, className }) {
  const listId = useId();
  const rootRef = useRef(null);
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const chosen = Math.max(options.findIndex((option) => option.value === value), 0);
  const optionId = (index) => `${listId}-${index}`;

  useEffect(() => {
    if (!open) return undefined;
    function closeOutside(event) {
      if (!rootRef.current?.contains(event.target)) setOpen(false);
    }
    document.addEventListener('mousedown', closeOutside);
    return () => document.removeEventListener('mousedown', closeOutside);
  }, [open]);

  function openAt(index) {
    setActive(index);
    setOpen(true);
  }

  function choose(index) {
    setOpen(false);
    if (options[index] && options[index].value !== value) onChange(options[index].value);
  }

  function handleKeyDown(event) {
    const last = options.length - 1;
    const keys = open
      ? {
        ArrowDown: () => setActive(Math.min(active + 1, last)),
        ArrowUp: () => setActive(Math.max(active - 1, 0)),
        Home: () => setActive(0),
        End: () => setActive(last),
        Enter: () => choose(active),
        ' ': () => choose(active),
        Escape: () => setOpen(false),
      }
      : {
        ArrowDown: () => openAt(chosen),
        ArrowUp: () => openAt(chosen),
        Home: () => openAt(0),
        End: () => openAt(last),
        Enter: () => openAt(chosen),
        ' ': () => openAt(chosen),
      };
    // Tab picks the option under the keyboard and goes on to the next control.
    if (event.key === 'Tab') {
      if (open) choose(active);
      return;
    }
    const action = keys[event.key];
    if (!action) return;
    event.preventDefault();
    event.stopPropagation();
    action();
  }

  return (
    <div ref={rootRef} className="list-select">
      <div
        role="combobox"
        tabIndex={0}
        className={className}
        aria-label={label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        aria-activedescendant={open ? optionId(active) : undefined}
        onClick={() => (open ? setOpen(false) : openAt(chosen))}
        onKeyDown={handleKeyDown}
      >
        {options[chosen]?.text}
      </div>
      <ul id={listId} role="listbox" aria-label={label} className="list-select-options" hidden={!open}>
        {options.map((option, index) => (
          <li
            key={option.value}
            id={optionId(index)}
            role="option"
            aria-selected={index === chosen}
            className={index === active ? 'list-select-option list-select-option-active' : 'list-select-option'}
            // The combobox keeps the focus while the mouse picks.
            onMouseDown={(event) => event.preventDefault()}
            onMouseEnter={() => setActive(index)}
            onClick={() => choose(index)}
          >
            {option.text}
          </li>
        ))}
      </ul>
    </div>
  );
}
