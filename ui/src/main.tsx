import { render } from 'preact';

render(<p>Ondivox</p>, document.getElementById('app')!);
