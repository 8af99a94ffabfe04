import { useEffect, useState } from 'react';

export default function App() {
  const [bridge, setBridge] = useState('waiting');
  useEffect(() => {
    setBridge(window.drovanta ? 'ready' : 'missing');
  }, []);
  return (
    <main data-bridge={bridge}>
      <h1>Drovanta Launcher</h1>
    </main>
  );
}
